with recent as (select id, total from orders where created_at > now() - interval '7 days') select count(*), sum(total) from recent
