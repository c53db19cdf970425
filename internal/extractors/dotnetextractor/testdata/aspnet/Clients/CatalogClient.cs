using Refit;

namespace Shop.Web.Clients;

public class CatalogClient
{
    private const string Base = "/catalog";
    private readonly HttpClient _http;

    public CatalogClient(HttpClient http) { _http = http; }

    public Task<string> Users() => _http.GetStringAsync(Base + "/users");

    public Task<HttpResponseMessage> Remove(int id)
    {
        var path = "/catalog/items";
        return _http.DeleteAsync(path);
    }

    public Task<HttpResponseMessage> One(int id) => _http.GetAsync($"{Base}/users/{id}");
}

public interface IPricingApi
{
    [Get("/prices/{sku}")]
    Task<decimal> Price(string sku);

    [Post("/prices")]
    Task Set([Body] object price);
}
