delete from a output deleted.id into y
delete from b where id = 1
