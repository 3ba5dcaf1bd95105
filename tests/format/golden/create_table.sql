create table t (id integer primary key, name text not null, created_at timestamp default now())
