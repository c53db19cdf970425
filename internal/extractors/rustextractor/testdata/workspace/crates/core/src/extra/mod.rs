pub mod admin;
pub mod jobs;

#[cfg(test)]
mod tests;
