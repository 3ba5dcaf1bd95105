select case when total > 1000 then 'large order with special handling' when total > 100 then 'medium sized order' else 'small order' end as size_class from orders
