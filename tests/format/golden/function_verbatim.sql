create or replace function f() returns int as $$ begin return 1; end $$ language plpgsql; select 1;
