-- Reporting queries for the shop schema
create table if not exists orders (
  id bigserial primary key,
  customer_id bigint not null references customers(id) on delete cascade,
  status text not null default 'new' check (status in ('new', 'paid', 'shipped', 'cancelled')),
  total numeric(12, 2) not null,
  meta jsonb,
  created_at timestamptz default now()
);
create index orders_customer_idx on orders (customer_id) where status <> 'cancelled';

/* monthly revenue, last year */
with monthly as (
  select date_trunc('month', o.created_at) as month, sum(o.total) as revenue, count(*) filter (where o.status = 'paid') as paid
  from orders o join customers c on c.id = o.customer_id
  where o.created_at >= now() - interval '1 year' and c.country = any($1::text[])
  group by 1
), ranked as (select month, revenue, rank() over (order by revenue desc) as r from monthly)
select month, revenue, r, lag(revenue) over (order by month) as previous,
       case when revenue > 100000 then 'high' when revenue > 10000 then 'medium' else 'low' end as band
from ranked where r <= 10 order by month nulls last;

update orders set status = 'shipped', meta = meta || '{"carrier": "dhl"}'::jsonb where id in (select order_id from shipments where shipped_at::date = current_date) returning id, status;
insert into audit_log (table_name, row_id, action, at) select 'orders', id, 'touch', now() from orders where status = 'new' on conflict (table_name, row_id) do nothing;
delete from sessions s using users u where s.user_id = u.id and u.disabled and s.last_seen < now() - interval '30 days';
select e.name, e.salary, avg(e.salary) over (partition by e.dept rows between unbounded preceding and current row) from employees e;
select x.a->>'name' as name, x.a #> '{tags,0}' as tag from (select meta as a from orders) x where x.a ? 'name';
alter table orders add column shipped_at timestamptz;
drop view if exists v_orders cascade;
create or replace function touch() returns trigger language plpgsql as $fn$
begin
  new.updated_at := now();
  return new;
end;
$fn$;
create trigger orders_touch before update on orders for each row execute function touch();
begin;
lock table orders in share mode;
commit;
vacuum analyze orders;
select * from generate_series(1, 10) g(i) cross join lateral (select i * 2 as doubled) d;
select id from orders where created_at between '2024-01-01' and '2024-12-31' and status not in ('cancelled') and total > 10 and customer_id is not null or meta is null;
