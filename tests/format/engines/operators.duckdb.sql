-- Operators DuckDB reads as one token.
create table t as select 'A' as a, 10 as n;
select n//5, n // 5, a=='A', a ~~* 'a%', a!~~'b', a !~~* 'c' from t;
select #1, #2 from t;
prepare q as select $name::int + 1 as answer;
execute q(name := 41);
select {'k': 1, 'v':2} as s, [1, 2][1] as l, 2**3 as p;
