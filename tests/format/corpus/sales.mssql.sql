use Sales
GO
select top (10) c.CustomerID, c.[Company Name], sum(od.UnitPrice * od.Quantity) as Total
from dbo.Customers c with (nolock) inner join dbo.Orders o on o.CustomerID = c.CustomerID inner join dbo.[Order Details] od on od.OrderID = o.OrderID
where o.OrderDate >= '20240101' and c.Country = N'Germany'
group by c.CustomerID, c.[Company Name] order by Total desc;
if object_id('tempdb..#t') is not null drop table #t;
select * into #t from dbo.Orders where ShippedDate is null;
GO
declare @n int = 0;
while @n < 10
begin
  set @n = @n + 1;
  print @n;
end
GO 2
update o set o.Freight = o.Freight * 1.1 output inserted.OrderID from dbo.Orders o where o.ShipCountry = 'USA';
select * from dbo.Orders o cross apply (select top 1 * from dbo.[Order Details] d where d.OrderID = o.OrderID order by d.UnitPrice desc) x;
exec sp_who2;
select top 5 percent * from dbo.Products order by UnitPrice;
create procedure dbo.GetOrders @customer nchar(5) as begin set nocount on; select * from dbo.Orders where CustomerID = @customer; end
GO
