--Hello
--From the dump
USE db;
select 1;
--x
select 2;
