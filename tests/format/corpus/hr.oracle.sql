select e.employee_id, e.last_name, d.department_name from employees e, departments d where e.department_id = d.department_id(+) and e.hire_date > date '2020-01-01' order by e.last_name fetch first 10 rows only;
create or replace package body pay as
  procedure raise_all(p_pct number) is
  begin
    update employees set salary = salary * (1 + p_pct / 100);
  end;
end pay;
/
declare
  v_count number;
begin
  select count(*) into v_count from employees where salary > :min_salary;
  dbms_output.put_line('count: ' || v_count);
end;
/
select q'[it's]' as s, nq'{x}' from dual union select 'a', 'b' from dual minus select 'c', 'd' from dual;
merge into bonuses b using (select employee_id, salary from employees where department_id = 80) e on (b.employee_id = e.employee_id) when matched then update set b.bonus = e.salary * 0.1 when not matched then insert (b.employee_id, b.bonus) values (e.employee_id, e.salary * 0.05);
create table t (id number(10) generated always as identity, name varchar2(50 char) not null, constraint t_pk primary key (id));
select level, lpad(' ', level * 2) || last_name from employees start with manager_id is null connect by prior employee_id = manager_id;
