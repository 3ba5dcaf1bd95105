select id, name from users u left join orders o on o.user_id = u.id where u.active = true and o.total > 100 order by name;
