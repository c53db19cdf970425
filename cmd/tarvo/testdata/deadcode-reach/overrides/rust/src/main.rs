use std::fmt;

// A trait method reached through the trait. Really dead:
// stale_error_code.
#[derive(Debug)]
pub struct AppError {
    inner: std::io::Error,
}

impl fmt::Display for AppError {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "app error")
    }
}

impl std::error::Error for AppError {
    fn source(&self) -> Option<&(dyn std::error::Error + 'static)> {
        Some(&self.inner)
    }
}

impl AppError {
    fn stale_error_code(&self) -> i32 {
        7
    }
}

fn main() {
    let e = AppError { inner: std::io::Error::other("x") };
    println!("{}", e);
}
