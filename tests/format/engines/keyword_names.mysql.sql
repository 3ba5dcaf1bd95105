-- Table names and aliases are case-sensitive here: tables named by keywords
-- in both cases, each with a column of its own, so a name whose case changed
-- reads the other table and fails.
CREATE TABLE row (a INT);
CREATE TABLE ROW (b INT);
create table view (a int);
create table VIEW (b int);
CREATE TABLE IF NOT EXISTS window (a INT);
CREATE TABLE IF NOT EXISTS WINDOW (b INT);
create table database (a int);
create table DATABASE (b int);
CREATE TABLE full (a INT);
CREATE TABLE FULL (b INT);
insert into row (a) values (1);
INSERT INTO VIEW (b) VALUES (2);
SELECT a FROM row;
SELECT b FROM ROW;
select a from view;
select b from VIEW;
SELECT row.a FROM row AS row;
select ROW.b from ROW as ROW;
SELECT full.a, v.b FROM full JOIN VIEW AS v ON v.b = full.a;
select w.a, d.b from window w, DATABASE as d where w.a = d.b;
UPDATE WINDOW SET b = 1;
update database, ROW set database.a = ROW.b;
DELETE FROM view WHERE a = 1;
delete from VIEW where b in (select a from row);
SELECT a FROM view AS Rollback UNION SELECT b FROM ROW AS Commit;
