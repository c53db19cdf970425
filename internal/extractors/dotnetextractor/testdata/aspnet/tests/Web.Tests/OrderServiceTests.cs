using Xunit;

namespace Shop.Web.Tests;

public class OrderServiceTests
{
    private readonly FakeRepo repo;
    private readonly Order order;

    [Fact]
    public void PlacesAnOrder()
    {
        var svc = new OrderService(repo);
        svc.Place(order);
        Assert.Equal(1, repo.Count);
    }
}
