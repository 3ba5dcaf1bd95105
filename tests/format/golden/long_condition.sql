select id from orders where status = 'shipped' and shipped_at >= date '2024-01-01' and customer_id in (select id from customers where country = 'NL') or priority > 3
