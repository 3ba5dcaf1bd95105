select 1; -- done


select 2;
