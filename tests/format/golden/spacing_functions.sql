select cast(x as int), left(name, 3), arr[1], t.col from t where a in (1, 2)
