use warehouse analytics_wh;
create or replace table sales.public.daily as select $1:id::number as id, $1:amount::float as amount, to_date($1:ts::string) as day from @stage/daily (file_format => 'json_fmt');
select customer_id, sum(amount) as total, row_number() over (partition by region order by sum(amount) desc) as rn
from sales.public.daily d inner join sales.public.customers c on c.id = d.customer_id
where day >= dateadd(day, -30, current_date) group by customer_id, region qualify rn <= 5;
merge into target t using (select id, amount from staging) s on t.id = s.id when matched and s.amount = 0 then delete when matched then update set t.amount = s.amount when not matched then insert (id, amount) values (s.id, s.amount);
set v = (select max(id) from t);
select $$a dollar string; with semicolon$$ as s, 'it''s' as q, 'C:\\path' as p;
create or replace procedure purge() returns string language javascript as $$ return 'ok'; $$;
select f.value:name::string from t, lateral flatten(input => t.payload:items) f;
