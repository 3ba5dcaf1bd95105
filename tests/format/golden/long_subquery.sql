select * from t where id in (select order_id from order_items where product_id = 42 and quantity > 100 and unit_price > 10)
