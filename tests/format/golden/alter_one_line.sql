alter table accounts add column last_login_at timestamp with time zone default current_timestamp not null
