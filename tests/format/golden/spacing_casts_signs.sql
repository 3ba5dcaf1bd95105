select x::int, -1, a - -b, f(x), count(*) filter (where y) from t
