UPDATE "people" SET name = 'O''Brien, "Bob"', price = 12.50, ok = TRUE, at = '2024-02-29 13:45:00', note = 'a|b <c> & d' WHERE id = 1;
UPDATE "people" SET name = NULL, price = 1e3, ok = FALSE, at = '2024-03-01', note = NULL WHERE id = 2;
UPDATE "people" SET name = 'line one
line two
three', price = 'abc', ok = 'yes', at = '2024-03-01T10:00:00.25+02:00', note = E'bell tab	*x* `y` \\z' WHERE id = 3;
UPDATE "people" SET name = 'Zoë 東京 ünïcödé', price = -0.5, ok = '1', at = NULL, note = 'LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL' WHERE id = 4;
UPDATE "people" SET name = '', price = 'inf', ok = NULL, at = 'not a date', note = '; DROP TABLE t; --' WHERE id = 5;
