using System.Configuration.Internal;

namespace Shop
{
    // Implements an interface of outside the repository, which marks
    // nothing. Really dead: StaleHostName.
    public sealed class ConfigHost : IInternalConfigHost
    {
        public bool IsInitDelayed(IInternalConfigRecord configRecord) => false;

        private string StaleHostName() => "";
    }
}
