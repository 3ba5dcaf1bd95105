-- Adjacent string constants are one only across a line break.
select 'abc'
'def' as joined, x'1234'
'abcd' as bits, b'01'   -- comment between
  '10' as more;
select e'a\'b', u&'d\0061t', $$x$$ || $t$y$t$, 1::int, a[1:2] from (select array[1, 2, 3] as a) s;
