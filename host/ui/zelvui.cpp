// Placeholder translation unit of the frontend services library.
