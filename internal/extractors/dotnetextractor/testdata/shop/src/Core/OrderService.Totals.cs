using System.Collections.Generic;
using System.Linq;

namespace Shop.Core;

public partial class OrderService
{
    public decimal Total(IEnumerable<Order> orders)
    {
        return orders.Sum(o => o.Total);
    }

    private static bool IsLarge(Order o) => o.Total > 1000m;
}
