# MySQL schema for the app
CREATE TABLE `users` (`id` int unsigned NOT NULL AUTO_INCREMENT, `email` varchar(255) NOT NULL, `name` varchar(100) DEFAULT NULL, PRIMARY KEY (`id`), UNIQUE KEY `email` (`email`)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
insert into users (email, name) values ('a@example.com', 'A'), ('b@example.com', 'B\'s') on duplicate key update name = values(name), email = values(email);
select u.id, u.email, count(o.id) as orders from users u left outer join orders o on o.user_id = u.id and o.deleted_at is null where u.email like '%@example.com' group by u.id, u.email having orders > 0 order by orders desc limit 10, 20;
update users u join orders o on o.user_id = u.id set u.last_order = o.created_at where o.id = (select max(id) from orders where user_id = u.id);
select /*+ MAX_EXECUTION_TIME(1000) */ sql_calc_found_rows * from users straight_join orders on orders.user_id = users.id;
/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;
set names utf8mb4;
select @rownum := @rownum + 1 as n, json_extract(doc, '$.a') -> '$.b' from t, (select @rownum := 0) r;
CREATE PROCEDURE add_user(IN e VARCHAR(255))
BEGIN
  INSERT INTO users (email) VALUES (e);
  SELECT LAST_INSERT_ID();
END;
show tables;
delete from users where id not in (select user_id from orders);
select convert(name using utf8mb4), char(65), interval 1 day + now() from dual;
