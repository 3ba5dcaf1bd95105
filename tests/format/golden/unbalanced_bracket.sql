select f(1;
select 2 from t where a = 1;
select 3;
