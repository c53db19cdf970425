using System.Collections.Generic;
using System.Threading.Tasks;

namespace Shop.Core;

public partial class OrderService
{
    private readonly IOrderRepository repo;

    public OrderService(IOrderRepository repo)
    {
        this.repo = repo;
    }

    public async Task SaveAllAsync(IEnumerable<Order> orders)
    {
        foreach (var o in orders)
        {
            await repo.SaveAsync(o);
        }
    }
}
