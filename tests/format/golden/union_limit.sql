select a from t union all select b from u order by 1 limit 10 offset 5
