// The same function as ../jobs.rs, so jobs::app() has two candidates.
pub fn app() {}
