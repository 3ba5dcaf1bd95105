select a from t -- why
;
select 1;;
