select a -- note
, b, c from t
