SELECT 1; // don't run the next one
DELETE FROM orders;
