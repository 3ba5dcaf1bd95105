PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS notes (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, body TEXT, [created at] TEXT DEFAULT (datetime('now')), tags TEXT);
CREATE TRIGGER notes_ai AFTER INSERT ON notes BEGIN
  INSERT INTO notes_fts(rowid, title, body) VALUES (new.id, new.title, new.body);
  UPDATE stats SET n = n + 1 WHERE name = 'notes';
END;
insert or replace into notes (id, title, body) values (1, 'Hello', 'World'), (2, 'Second', 'note with ''quotes''');
select n.id, n.title, group_concat(t.value, ', ') as tags from notes n, json_each(n.tags) t where n.title like '%hello%' escape '\' group by n.id having count(*) > 1 order by n.id desc limit 20 offset 40;
with recursive counter(x) as (select 1 union all select x + 1 from counter where x < 100) select x from counter;
upsert into t values (1);
replace into notes (id, title) values (3, 'Third');
select * from notes where id in (select rowid from notes_fts where notes_fts match 'hello*');
BEGIN IMMEDIATE;
DELETE FROM notes WHERE id NOT IN (SELECT MIN(id) FROM notes GROUP BY title);
COMMIT;
ATTACH DATABASE 'archive.db' AS archive;
select typeof(x), cast(x as integer), x glob '*a*', x is not distinct from y from t;
