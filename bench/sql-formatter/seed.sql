-- Benchmark seed: typical application and reporting statements.
select id, name, email from users u left join orders o on o.user_id = u.id where u.active = true and o.total > 100 order by name;
select customer_id, first_name, last_name, email_address, phone_number, street_address, postal_code, city from customers where country = 'NL';
select id from orders where status = 'shipped' and shipped_at >= date '2024-01-01' and customer_id in (select id from customers where country = 'NL') or priority > 3;
create table t (id integer primary key, name text not null, created_at timestamp default now());
with recent as (select id, total from orders where created_at > now() - interval '7 days') select count(*), sum(total) from recent;
select * from t where id in (select order_id from order_items where product_id = 42 and quantity > 100 and unit_price > 10);
select case when total > 1000 then 'large order with special handling' when total > 100 then 'medium sized order' else 'small order' end as size_class from orders;
select a from orders o join customers c on c.id = o.customer_id and c.region = o.region and c.active = true and o.deleted_at is null;
select * from t where id in (101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123);
select a from t union all select b from u order by 1 limit 10 offset 5;
update orders set status = 'shipped', updated_at = now() where id in (select order_id from shipments where shipped_at > now() - interval '1 day');
insert into audit_log (table_name, row_id, action, at) select 'orders', id, 'touch', now() from orders where status = 'new';
delete from sessions where last_seen < now() - interval '30 days' and user_id not in (select id from admins);
select d.name, count(e.id) as staff, avg(e.salary) as avg_salary, max(e.salary) as top_salary from departments d left join employees e on e.dept_id = d.id group by d.name having count(e.id) > 5 order by avg_salary desc;
select e.name, e.salary, rank() over (partition by e.dept_id order by e.salary desc) as r from employees e where e.hired_at between '2020-01-01' and '2024-12-31';
alter table orders add column shipped_at timestamp with time zone default current_timestamp not null;
