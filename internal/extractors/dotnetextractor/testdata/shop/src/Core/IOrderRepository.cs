using System.Threading.Tasks;

namespace Shop.Core
{
    public interface IOrderRepository
    {
        Task SaveAsync(Order o);
    }
}
