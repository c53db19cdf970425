using Microsoft.AspNetCore.Mvc;

namespace Shop.Web.Controllers;

[Route("api/shop/[controller]")]
public abstract class ShopControllerBase : ControllerBase
{
}

public class ProductsController : ShopControllerBase
{
    const string Version = "v2";

    [HttpGet]
    public IActionResult List() => Ok();

    [HttpGet("/products/top")]
    public IActionResult Top() => Ok();

    [HttpGet($"{Version}/all")]
    public IActionResult All() => Ok();
}
