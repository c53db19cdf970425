using System.Net.Http;
using System.Threading.Tasks;

namespace Shop.Api.Clients
{
    public class CatalogClient
    {
        private readonly HttpClient client;

        public CatalogClient(HttpClient client)
        {
            this.client = client;
        }

        public async Task<string[]> FetchNamesAsync()
        {
            var body = await client.GetAsync("https://catalog.example/names");
            return new[] { body.ToString() };
        }
    }
}
