select a from orders o join customers c on c.id = o.customer_id and c.region = o.region and c.active = true and o.deleted_at is null
