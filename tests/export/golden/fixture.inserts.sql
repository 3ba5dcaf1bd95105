INSERT INTO "people" (id, name, price, ok, at, note) VALUES (1, 'O''Brien, "Bob"', 12.50, TRUE, '2024-02-29 13:45:00', 'a|b <c> & d');
INSERT INTO "people" (id, name, price, ok, at, note) VALUES (2, NULL, 1e3, FALSE, '2024-03-01', NULL);
INSERT INTO "people" (id, name, price, ok, at, note) VALUES (3, 'line one
line two
three', 'abc', 'yes', '2024-03-01T10:00:00.25+02:00', E'bell tab	*x* `y` \\z');
INSERT INTO "people" (id, name, price, ok, at, note) VALUES (4, 'Zoë 東京 ünïcödé', -0.5, '1', NULL, 'LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL');
INSERT INTO "people" (id, name, price, ok, at, note) VALUES (5, '', 'inf', NULL, 'not a date', '; DROP TABLE t; --');
