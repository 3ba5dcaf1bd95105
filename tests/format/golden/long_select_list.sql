select customer_id, first_name, last_name, email_address, phone_number, street_address, postal_code, city from customers where country = 'NL'
