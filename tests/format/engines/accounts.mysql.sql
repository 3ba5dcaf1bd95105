-- Account names are one token: 'user'@'host' with a space is a syntax error.
CREATE USER IF NOT EXISTS 'fmt_jeffrey'@'localhost';
grant select on *.* to 'fmt_jeffrey'@'localhost';
CREATE USER IF NOT EXISTS `fmt_admin`@`localhost`;
drop user `fmt_admin`@`localhost`, 'fmt_jeffrey'@'localhost';
select 1--2, 3 - -4, @v := 5, @v;
