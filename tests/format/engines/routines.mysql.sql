-- Compound statements are read whole, inner semicolons and all.
CREATE FUNCTION fmt_twice(x INT) RETURNS INT DETERMINISTIC BEGIN RETURN x * 2; END;
CREATE PROCEDURE fmt_count(IN n INT)
BEGIN
  DECLARE i INT DEFAULT 0;
  WHILE i < n DO
    SET i = i + 1;
  END WHILE;
  IF i > 0 THEN
    SELECT i;
  END IF;
  CASE i WHEN 3 THEN SELECT 'three'; ELSE SELECT 'other'; END CASE;
END;
select fmt_twice(21);
call fmt_count(3);
BEGIN NOT ATOMIC DECLARE v INT DEFAULT 1; SELECT v; END;
