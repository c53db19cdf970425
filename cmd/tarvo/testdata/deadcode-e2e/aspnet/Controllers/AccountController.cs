using Microsoft.AspNetCore.Authentication;
using Microsoft.AspNetCore.Mvc;

namespace Conduit.Controllers
{
    [Route("account")]
    public class AccountController : Controller
    {
        [HttpGet("external")]
        public IActionResult Challenge(string provider, string returnUrl)
        {
            var props = new AuthenticationProperties { RedirectUri = returnUrl };
            var scheme = provider;
            return Challenge(props, scheme);
        }
    }
}
