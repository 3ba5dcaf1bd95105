select a.id, a.name, b.value from alpha a left join beta b on b.alpha_id = a.id where a.kind = ? and b.value > ?;
insert into alpha (id, name) values (?, ?);
{call refresh_stats(?)};
select count(*) from alpha;
