using Microsoft.AspNetCore.Mvc;

namespace Shop.Web.Controllers;

[ApiController]
[Route("api/orders")]
public partial class OrdersController : ControllerBase
{
    [HttpGet]
    public IActionResult List() => Ok();
}
