select json_object('hired' : hire_date, 'id' value employee_id) from employees;
