put file:///tmp/data/mydata.csv @~/staged;
copy into t from @~/staged file_format = (type = csv);
list @%orders;
set VAR = 1;
select $VAR, v:a.b, $1 from @db.s.st/path/;
