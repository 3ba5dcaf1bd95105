-- SQL-standard bodies are read whole; EXPLAIN ANALYZE of a write runs it.
create table t (n int);
insert into t values (1), (2);
CREATE FUNCTION fmt_two() RETURNS int LANGUAGE sql BEGIN ATOMIC select 1; select 2; END;
select fmt_two();
CREATE PROCEDURE fmt_p() LANGUAGE sql BEGIN ATOMIC insert into t values (3); END;
call fmt_p();
with recursive r(n) as (select 1 union all select n + 1 from r where n < 3) search depth first by n set ord select * from r order by ord;
with recursive r(n) as (select 1 union all select n + 1 from r where n < 3) cycle n set is_cycle using path delete from t where n in (select n from r);
explain analyze delete from t;
