-- SQLite parameters in all their forms; unbound ones are NULL.
create table t (a, b);
insert into t values (?1, ?2);
select a == b, @name, :n, $v, ?2 from t where a is ?1;
