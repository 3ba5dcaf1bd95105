insert into t select * from u on conflict (id) do update set v = excluded.v
