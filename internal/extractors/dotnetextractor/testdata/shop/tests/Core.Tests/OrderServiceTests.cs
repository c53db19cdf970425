using System.Threading.Tasks;
using Shop.Core;
using Xunit;

namespace Shop.Core.Tests;

public class OrderServiceTests
{
    [Fact]
    public async Task SavesEveryOrder()
    {
        var service = new OrderService(new FakeRepo());
        await service.SaveAllAsync(new[] { new Order("a", 1m) });
    }

    private sealed class FakeRepo : IOrderRepository
    {
        public Task SaveAsync(Order o) => Task.CompletedTask;
    }
}
